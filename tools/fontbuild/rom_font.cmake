# ktr_add_rom_font(TARGET): generates the adapter's built-in 8x8 and 8x16 fonts from
# Debian's public-domain VGA console fonts (package console-setup-linux) and adds them
# to TARGET. The first font of each size wins; the others fill its gaps.
set(KTR_CONSOLE_FONTS "/usr/share/consolefonts" CACHE PATH "Directory of the *-VGA8/16.psf.gz console fonts")

function(ktr_add_rom_font target)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/consolefonts)
  set(args)
  set(psfs)
  foreach(size 8 16)
    list(APPEND args --${size})
    foreach(name Uni2-VGA${size} FullGreek-VGA${size})
      set(gz ${KTR_CONSOLE_FONTS}/${name}.psf.gz)
      if(NOT EXISTS ${gz})
        message(FATAL_ERROR "The built-in VGA font is made from ${gz}, which is missing. "
                            "Install the Debian package console-setup-linux (bash scripts/setup.sh) "
                            "or set KTR_CONSOLE_FONTS to a directory that holds it.")
      endif()
      set(psf ${dir}/${name}.psf)
      add_custom_command(OUTPUT ${psf}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
          COMMAND sh -c "gzip -dc '${gz}' > '${psf}'"
          DEPENDS ${gz} VERBATIM)
      list(APPEND args ${psf})
      list(APPEND psfs ${psf})
    endforeach()
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/rom_font.cpp)
  add_custom_command(OUTPUT ${out}
      COMMAND ktr_fontbuild rom ${out} ${args}
      DEPENDS ktr_fontbuild ${psfs} VERBATIM
      COMMENT "Building the built-in VGA fonts")
  target_sources(${target} PRIVATE ${out})
endfunction()
