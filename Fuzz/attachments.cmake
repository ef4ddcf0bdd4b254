tovra_fuzzer(attachment-headers DEPS TovraStore SEEDS Fuzz/Seeds/attachment-headers)
tovra_fuzzer(media-frame DEPS TovraStore SEEDS Fuzz/Seeds/media-frame)
tovra_fuzzer(office DEPS TovraStore TovraCore SEEDS Fuzz/Seeds/office)
tovra_fuzzer(picture-resolution DEPS TovraStore SEEDS Fuzz/Seeds/picture-resolution Fuzz/Seeds/attachment-headers)
