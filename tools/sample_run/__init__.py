"""Generator of complete sample run directories with their ground truth.

The file writers here follow the instrument's file formats directly and share
no code with the program's readers, so that each side checks the other.
"""
