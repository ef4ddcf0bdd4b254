# The readers of sealed-note files: the header, the format's JSON and the decrypted plaintext.
tovra_fuzzer(sealed-file DEPS TovraSeal TovraCrypto TovraCore SEEDS Fuzz/Seeds/sealed-file)
# The document of an arriving sealed note: its check, file references and their rewriting.
tovra_fuzzer(sealed-arrival DEPS TovraSeal TovraCore TovraFoundation SEEDS Fuzz/Seeds/sealed-arrival)
