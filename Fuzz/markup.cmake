# The HTML and Markdown readers.
tovra_fuzzer(html DEPS TovraMarkup TovraCore SEEDS Fuzz/Seeds/html)
tovra_fuzzer(markdown DEPS TovraMarkup TovraCore SEEDS Fuzz/Seeds/markdown)
# What other programs copy, as the editor's paste reads it.
tovra_fuzzer(clipboard DEPS TovraMarkup TovraText TovraCore SEEDS Fuzz/Seeds/clipboard)
