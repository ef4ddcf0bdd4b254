# The answers of the cloud storage services.
tovra_fuzzer(providers DEPS TovraSync TovraTransport SEEDS Fuzz/Seeds/providers)
