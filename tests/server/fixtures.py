"""One world per test process: key generation is the slow part of the self-test."""

import functools

from scenario import World


@functools.lru_cache(maxsize=None)
def world():
    return World()
