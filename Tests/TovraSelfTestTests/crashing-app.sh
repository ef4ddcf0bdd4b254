#!/bin/sh
# Stands in for the application in a self-test run: prints a mode's closing line, then ends by
# a segmentation fault, as a crash at exit does.
echo "[self-test] verified: but then crashed"
kill -SEGV $$
