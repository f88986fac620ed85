from .quillon import MultiqcModule

__all__ = ["MultiqcModule"]
