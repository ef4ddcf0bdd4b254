# The Vim engine: key sequences, with ":" and "/" lines, over short texts on the test buffer.
tovra_fuzzer(vim-keys DEPS TovraVim SOURCES ${CMAKE_SOURCE_DIR}/Tests/TovraVimTests/FakeVimBuffer.cpp
  INCLUDES ${CMAKE_SOURCE_DIR}/Tests/TovraVimTests SEEDS Fuzz/Seeds/vim-keys)
