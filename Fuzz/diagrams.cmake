# The process diagram readers: Mermaid text from Markdown files and the clipboard.
tovra_fuzzer(mermaid DEPS TovraDiagrams TovraCore SEEDS Fuzz/Seeds/mermaid)
