tovra_fuzzer(paper-fragment DEPS TovraPaperFragment TovraPaperEngine TovraStore TovraPaperGeometry TovraPaperModel
  TovraCore TovraFoundation TovraPlatform SEEDS Fuzz/Seeds/paper-fragment)
