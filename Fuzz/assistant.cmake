# The assistant's readers of what a model answers.
tovra_fuzzer(model-reply DEPS TovraAI TovraStore TovraCore TovraFoundation TovraPlatform SEEDS Fuzz/Seeds/model-reply)
