# The HTML and Markdown readers.
tovra_fuzzer(html DEPS TovraMarkup TovraCore SEEDS Fuzz/Seeds/html)
tovra_fuzzer(markdown DEPS TovraMarkup TovraCore SEEDS Fuzz/Seeds/markdown)
