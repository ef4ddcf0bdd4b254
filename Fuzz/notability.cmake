# The readers of Notability notes.
tovra_fuzzer(bplist DEPS TovraNotability SEEDS Fuzz/Seeds/bplist)
tovra_fuzzer(notability DEPS TovraNotability TovraPaperModel TovraCore TovraFoundation SEEDS Fuzz/Seeds/notability)
