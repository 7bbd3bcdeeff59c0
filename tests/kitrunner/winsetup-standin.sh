#!/bin/sh
# Stands in for winsetup until its Linux build is here: it does nothing and reports success.
exit 0
