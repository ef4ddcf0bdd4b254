# The account service's readers: profiles, token answers, settings documents, library
# locations and sign-in callbacks.
tovra_fuzzer(account DEPS TovraAuth TovraSettings TovraTransport TovraCalendarModel TovraCore TovraFoundation TovraPlatform SEEDS Fuzz/Seeds/account)
