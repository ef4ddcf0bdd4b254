# The web clip's JSON and the browser host's frames.
tovra_fuzzer(web-clip DEPS TovraClipper TovraMarkup TovraCore TovraFoundation SEEDS Fuzz/Seeds/web-clip)
tovra_fuzzer(native-messaging DEPS TovraClipper TovraMarkup TovraCore TovraFoundation SEEDS Fuzz/Seeds/native-messaging)
