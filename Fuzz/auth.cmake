# The sign-in readers: redirect targets, token answers, ID tokens, stored tokens, Retry-After
# and the loopback listener's request line.
tovra_fuzzer(oauth DEPS TovraAuth TovraTransport TovraCalendarModel TovraCore TovraFoundation TovraPlatform SEEDS Fuzz/Seeds/oauth)
