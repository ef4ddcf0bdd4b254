# The calendar services' JSON answers, instants and HTML descriptions.
tovra_fuzzer(calendar-json DEPS TovraCalendarModel TovraTasks TovraCore TovraFoundation TovraPlatform
  SEEDS Fuzz/Seeds/calendar-json)
