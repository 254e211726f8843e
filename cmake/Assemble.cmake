# orvanel_assemble(<output.bin> <source.asm>): assemble a 6502 source with
# 64tass into a raw binary at build time.
function(orvanel_assemble output source)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${TASS_EXECUTABLE} --quiet --nostart --ascii -o ${output} ${source}
    DEPENDS ${source}
    COMMENT "Assembling ${source}"
    VERBATIM)
endfunction()

# orvanel_embed(<output.cpp> <input.bin> <symbol>): turn a binary into a C++
# array definition `const unsigned char <symbol>[]` and `<symbol>Size`.
function(orvanel_embed output input symbol)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/Embed.cmake
    DEPENDS ${input} ${CMAKE_SOURCE_DIR}/cmake/Embed.cmake
    VERBATIM)
endfunction()
