# The readers of sealed-note files: the header, the format's JSON and the decrypted plaintext.
tovra_fuzzer(sealed-file DEPS TovraSeal TovraCrypto TovraCore SEEDS Fuzz/Seeds/sealed-file)
