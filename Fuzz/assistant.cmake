# The assistant's readers of what a model answers.
tovra_fuzzer(model-reply DEPS TovraAI TovraStore TovraMarkup TovraCore TovraFoundation TovraPlatform SEEDS Fuzz/Seeds/model-reply)
