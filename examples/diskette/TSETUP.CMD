#!/bin/sh
# Set-up helper of the Tseng Super VGA driver: prints the profile lines for the mode it is
# given (width, height, colours), which the installer reads back as part of the profile.
printf ':CONFIG\r\nSET TSENG_MODE=%sX%sX%s\r\n' "$1" "$2" "$3"
printf ':AUTO_EXEC\r\nREM TSENG SUPER VGA %sX%s, %s COLOURS\r\n' "$1" "$2" "$3"
