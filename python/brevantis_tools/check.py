"""A point held against its model, before any tool reports it as found.

The check lives with the cleaning that applies it again at each step, in
:mod:`brevantis_tools.clean`; this module names its part for code that
imports it from here: :func:`violation`, the model's numeric rules
(:data:`TOLERANCE`, :func:`slack`, a binary's :func:`search_bounds`) and
integers as the search takes them.
"""

from .clean import TOLERANCE as TOLERANCE
from .clean import ceil_integral as ceil_integral
from .clean import floor_integral as floor_integral
from .clean import is_integral as is_integral
from .clean import search_bounds as search_bounds
from .clean import slack as slack
from .clean import snapped as snapped
from .clean import violation as violation
