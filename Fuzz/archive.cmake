# The library archive and the readers of outside archives.
tovra_fuzzer(zip DEPS TovraCore SEEDS Fuzz/Seeds/zip)
tovra_fuzzer(library-manifest DEPS TovraSyncItems TovraCore SEEDS Fuzz/Seeds/library-manifest)
tovra_fuzzer(enex DEPS TovraImportFormats TovraMarkup TovraTasks TovraCore SEEDS Fuzz/Seeds/enex)
tovra_fuzzer(plain-file DEPS TovraImportFormats TovraMarkup TovraCore SEEDS Fuzz/Seeds/plain-file)
