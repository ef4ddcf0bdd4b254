tovra_fuzzer(pdf DEPS TovraInk SEEDS Fuzz/Seeds/pdf)
tovra_fuzzer(png DEPS TovraInk SEEDS Fuzz/Seeds/png)
