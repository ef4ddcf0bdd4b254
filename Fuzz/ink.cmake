tovra_fuzzer(pdf DEPS TovraInk SEEDS Fuzz/seeds/pdf)
tovra_fuzzer(png DEPS TovraInk SEEDS Fuzz/seeds/png)
