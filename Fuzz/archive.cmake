# The library archive and the readers of outside archives.
tovra_fuzzer(zip DEPS TovraCore SEEDS Fuzz/Seeds/zip)
tovra_fuzzer(library-manifest DEPS TovraSyncItems TovraCore SEEDS Fuzz/Seeds/library-manifest)
tovra_fuzzer(enex DEPS TovraImportFormats TovraTasks TovraCore SEEDS Fuzz/Seeds/enex)
