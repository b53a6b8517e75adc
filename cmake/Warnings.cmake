# Project-wide warning flags; COAX_WERROR makes them fatal (CI turns it on).
add_compile_options(-Wall -Wextra)
if(COAX_WERROR)
  add_compile_options(-Werror)
endif()
