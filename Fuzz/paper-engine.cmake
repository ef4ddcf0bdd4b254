tovra_fuzzer(paper-ops DEPS TovraPaperEngine TovraStore TovraPaper TovraPaperModel TovraCore TovraFoundation
  TovraPlatform SEEDS Fuzz/Seeds/paper-ops)
