import brevantis


def test_module_imports():
    assert brevantis.__doc__ == "Python bindings for the Brevantis C++ library"
