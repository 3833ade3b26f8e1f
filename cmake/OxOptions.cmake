# Compiler flags shared by every target of the project.
add_compile_options(-Wall -Wextra)

# Log records carry the source path as the tree spells it
# ("oxengine/core/MemoryImage.cpp"), not the absolute path of the build machine.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)

if(OX_SANITIZER STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(OX_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT OX_SANITIZER STREQUAL "")
  message(FATAL_ERROR "OX_SANITIZER must be address, thread or empty, not '${OX_SANITIZER}'")
endif()
