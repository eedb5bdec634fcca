# Warnings are errors in our own code, and nothing deprecated in Qt 5.15 may be used.
function(cantora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  target_compile_definitions(${target} PRIVATE QT_DEPRECATED_WARNINGS QT_DISABLE_DEPRECATED_BEFORE=0x050F00)
endfunction()
