# Pasted text looked at for a to-do list.
tovra_fuzzer(pasted-todos DEPS TovraPastedTodos TovraTasks TovraCore SEEDS Fuzz/Seeds/pasted-todos)
