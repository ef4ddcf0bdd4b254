# The high-risk mode's keys file, envelopes, payloads and its two records.
tovra_fuzzer(keys-file DEPS TovraSecurityMode TovraCrypto SEEDS Fuzz/Seeds/keys-file)
