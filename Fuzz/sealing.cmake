# The sealing readers: device lists and confirmations with their transport objects, published
# keys, the account service's sealing answers, the pins document and base64url keys.
tovra_fuzzer(device-list DEPS TovraAuth TovraCrypto TovraSettings TovraTransport TovraCalendarModel TovraCore TovraFoundation TovraPlatform SEEDS Fuzz/Seeds/device-list)
