"""``python -m brevantis_tools``: the ``brevantis`` command."""

import sys

from .cli import main

sys.exit(main())
