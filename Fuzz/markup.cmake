# The HTML and Markdown readers.
tovra_fuzzer(html DEPS TovraCore SEEDS Fuzz/Seeds/html)
tovra_fuzzer(markdown DEPS TovraCore SEEDS Fuzz/Seeds/markdown)
