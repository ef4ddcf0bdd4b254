# The reverse-geocoding answers the place namer reads.
tovra_fuzzer(place-name DEPS TovraLocation TovraFoundation SEEDS Fuzz/Seeds/place-name)
