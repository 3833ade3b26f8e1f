# The shell's delegate with a real renderer drawing through the recording GL
# double, real document views over fixture documents, and the JavaScript bridge.
ox_add_test(NAME shell_delegate_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/WebOSOXLRDocumentViewDelegateTest.cpp
  LIBRARIES oxshell gles_recorder oxlrfixture
  LABELS threads)
