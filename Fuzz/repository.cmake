# What a place holds of a repository: the descriptor, item files and their paths.
tovra_fuzzer(repository DEPS TovraSync TovraSyncItems TovraTransport TovraPlatform SEEDS Fuzz/Seeds/repository)
