#!/bin/sh
# A helper program of the demo medium: what it prints is read back as profile lines.
printf ':CONFIG\r\nSET DEMO_SETUP=%s\r\n' "$1"
