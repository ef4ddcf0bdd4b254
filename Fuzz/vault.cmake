# The plain files of a vault and its data folder, and decrypted journal entries.
tovra_fuzzer(vault-files DEPS TovraVault TovraStore TovraCrypto SEEDS Fuzz/Seeds/vault-files)
