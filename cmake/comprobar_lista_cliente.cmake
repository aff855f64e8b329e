# The linker list of the programs' exported stand-ins and the stand-ins
# themselves must name the same functions: a stand-in left out of the list
# is never called by the client library (that call goes unwatched), and a
# name listed without a stand-in exports nothing. Checked at every
# configure, which runs again when either file changes.
function(kor_comprobar_lista_cliente lista fuente)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lista} ${fuente})
  file(READ ${lista} texto_lista)
  # Comments out: what is left are the names, each ended by a semicolon.
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" texto_lista "${texto_lista}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z_0-9]*" nombres_lista "${texto_lista}")
  # The stand-ins: the definitions inside the source's extern "C" block,
  # written one per line ("ISC_STATUS isc_x(", "int connect(") or through
  # its macro for the transaction calls ("GUARDIA_TR(isc_x)").
  file(READ ${fuente} texto_fuente)
  string(FIND "${texto_fuente}" "extern \"C\" {" inicio)
  if(inicio LESS 0)
    message(FATAL_ERROR "${fuente}: no extern \"C\" block of stand-ins")
  endif()
  string(SUBSTRING "${texto_fuente}" ${inicio} -1 texto_fuente)
  string(REGEX MATCHALL "\n(ISC_STATUS|int) [A-Za-z_][A-Za-z_0-9]*\\(" definidos "${texto_fuente}")
  list(TRANSFORM definidos REPLACE "^\n(ISC_STATUS|int) " "")
  list(TRANSFORM definidos REPLACE "\\($" "")
  string(REGEX MATCHALL "\nGUARDIA_TR\\([A-Za-z_0-9]+\\)" por_macro "${texto_fuente}")
  list(TRANSFORM por_macro REPLACE "^\nGUARDIA_TR\\(" "")
  list(TRANSFORM por_macro REPLACE "\\)$" "")
  list(APPEND definidos ${por_macro})
  list(SORT nombres_lista)
  list(SORT definidos)
  list(REMOVE_DUPLICATES definidos)
  if(NOT nombres_lista STREQUAL definidos)
    set(sobran ${nombres_lista})
    list(REMOVE_ITEM sobran ${definidos})
    set(faltan ${definidos})
    list(REMOVE_ITEM faltan ${nombres_lista})
    message(FATAL_ERROR "${lista} and the stand-ins of ${fuente} differ.\n"
                        "  Listed without a stand-in: ${sobran}\n"
                        "  Stand-ins not listed: ${faltan}")
  endif()
endfunction()
