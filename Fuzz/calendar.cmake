# The calendar services' JSON answers, instants and HTML descriptions.
tovra_fuzzer(calendar-json DEPS TovraCalendarModel TovraTasks TovraCore TovraFoundation TovraPlatform
  SEEDS Fuzz/Seeds/calendar-json)
# Desktop calendar objects (iCalendar) read and expanded over a window.
tovra_fuzzer(ics DEPS TovraCalendarModel TovraTasks TovraCore TovraFoundation TovraPlatform SEEDS Fuzz/Seeds/ics)
