tovra_fuzzer(attachment-headers DEPS TovraStore SEEDS Fuzz/Seeds/attachment-headers)
tovra_fuzzer(media-frame DEPS TovraStore SEEDS Fuzz/Seeds/media-frame)
tovra_fuzzer(office DEPS TovraStore TovraCore SEEDS Fuzz/Seeds/office)
