# The answers of the cloud storage services.
tovra_fuzzer(providers DEPS TovraSync SEEDS Fuzz/Seeds/providers)
