# highlight.js's HTML read back over the code it was made from.
tovra_fuzzer(highlight-html DEPS TovraHighlight SEEDS Fuzz/Seeds/highlight-html)
