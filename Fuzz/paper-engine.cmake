tovra_fuzzer(paper-ops DEPS TovraPaperEngine TovraStore TovraPaperGeometry TovraPaperModel TovraCore TovraFoundation
  TovraPlatform SEEDS Fuzz/Seeds/paper-ops)
