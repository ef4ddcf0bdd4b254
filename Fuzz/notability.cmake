# The readers of Notability notes.
tovra_fuzzer(bplist DEPS TovraNotability SEEDS Fuzz/Seeds/bplist)
