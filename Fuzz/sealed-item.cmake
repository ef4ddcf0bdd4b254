# What an encrypted repository at a storage place hands back: item headers, the agreed-slots
# record, the placeholder descriptor, the repository's classification, and sealed items.
tovra_fuzzer(sealed-item DEPS TovraVault TovraSync TovraSyncItems TovraStore TovraCrypto TovraFoundation
  SEEDS Fuzz/Seeds/sealed-item)
