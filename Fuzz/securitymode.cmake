# The high-risk mode's keys file, envelopes, payloads and its two records.
tovra_fuzzer(keys-file DEPS TovraSecurityMode SEEDS Fuzz/Seeds/keys-file)
