tovra_fuzzer(pdf DEPS TovraInk SEEDS Fuzz/Seeds/pdf)
tovra_fuzzer(png DEPS TovraInk SEEDS Fuzz/Seeds/png)
tovra_fuzzer(paper-detect DEPS TovraInk SEEDS Fuzz/Seeds/paper-detect)
tovra_fuzzer(ink DEPS TovraInk SEEDS Fuzz/Seeds/ink)
