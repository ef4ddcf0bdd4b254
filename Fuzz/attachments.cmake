tovra_fuzzer(attachment-headers DEPS TovraStore SEEDS Fuzz/Seeds/attachment-headers)
